#pragma once

#include <QIcon>
#include <QList>

namespace velmora {

// The tray icon and its animation, drawn at run time so that the program carries no image files:
// a blue disc with a white "V"; while a run is in progress an orange arc turns around it; red
// while the last run failed; amber on a day with an overbooking alert.
class TrayIconFrames {
public:
    static constexpr int FrameCount = 8;
    // Time between two frames of the animation.
    static constexpr int FrameIntervalMs = 125;

    // The icon at rest (also the window's icon).
    static QIcon restingIcon();
    // The icon at rest while the last run failed.
    static QIcon errorIcon();
    // The icon at rest on a day with an overbooking alert (the failure's look goes first).
    static QIcon warningIcon();
    // The animation frames, in the order they are shown.
    static QList<QIcon> animationFrames();
};

} // namespace velmora
