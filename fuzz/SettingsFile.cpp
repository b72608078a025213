// A settings file as written by hand or by an installer: VelmoraTarvix.ini through the ini
// layer and its settings store, Database.ini through its own value rules. Every section and
// key found is read the ways the program reads its settings; the text written back must give
// the same settings when it is read again.

#include "common/DatabaseIni.h"
#include "common/Error.h"
#include "common/IniFile.h"

#include <QByteArray>
#include <QDateTime>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace velmora;

namespace {

// Every value, as "section/key=value" lines in file order.
QStringList everyValue(const IniFile &file) {
    QStringList values;
    for (const QString &section : file.sections())
        for (const QString &key : file.keys(section))
            values << section + u'/' + key + u'=' + file.value(section, key);
    return values;
}

void readEverything(IniFile &file) {
    for (const QString &section : file.sections()) {
        SettingsSection store(file, section);
        for (const QString &key : file.keys(section)) {
            file.contains(section, key);
            file.value(section, key);
            store.readString(key);
            store.readInteger(key);
            store.readBool(key);
            store.readDateTime(key);
        }
        // "<section>.<key>" is a list section: its owner reads it by the part before the dot.
        const qsizetype dot = section.lastIndexOf(u'.');
        if (dot > 0) {
            SettingsSection owner(file, section.left(dot));
            owner.readList(section.mid(dot + 1));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        IniFile file;
        file.loadFromText(bytes);
        readEverything(file);
        IniFile again;
        again.loadFromText(file.toText());
        if (everyValue(again) != everyValue(file))
            std::abort();
    } catch (const Error &) {
    }
    try {
        const DatabaseIni settings = DatabaseIni::fromText(bytes);
        for (const char *key :
             {"Database", "DriverName", "HostName", "Password", "LogActif", "IdGenPacketSize"}) {
            settings.value(QString::fromLatin1(key));
            settings.text(QString::fromLatin1(key));
            try {
                settings.integer(QString::fromLatin1(key), 0);
            } catch (const Error &) {
            }
        }
    } catch (const Error &) {
    }
    return 0;
}
