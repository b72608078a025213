#pragma once

#include "tools/simulator/RecordedRequest.h"

namespace velmora::sim {

// Reads one HTTP/1.x request from the bytes received so far on a connection.
class HttpRequestParser {
public:
    enum class State { Incomplete, Complete, Malformed };

    struct Result {
        State state = State::Incomplete;
        RecordedRequest request; // filled when Complete
        bool headersComplete = false;
        bool expectsContinue = false; // "Expect: 100-continue" and the body still to come
    };

    static Result parse(const QByteArray &received);
};

} // namespace velmora::sim
