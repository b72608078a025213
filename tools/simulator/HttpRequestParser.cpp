#include "tools/simulator/HttpRequestParser.h"

#include <QList>

namespace velmora::sim {

namespace {

using State = HttpRequestParser::State;

// Size of a chunked body's pieces; State::Incomplete until the last (empty) chunk and the end of
// its trailer have arrived.
State readChunkedBody(const QByteArray &data, qsizetype start, QByteArray &body) {
    qsizetype position = start;
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", position);
        if (lineEnd < 0)
            return State::Incomplete;
        QByteArray sizeText = data.mid(position, lineEnd - position);
        const qsizetype extension = sizeText.indexOf(';');
        if (extension >= 0)
            sizeText.truncate(extension);
        bool ok = false;
        const qlonglong size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return State::Malformed;
        position = lineEnd + 2;
        if (size == 0) {
            // Optional trailer lines, then an empty line.
            for (;;) {
                const qsizetype trailerEnd = data.indexOf("\r\n", position);
                if (trailerEnd < 0)
                    return State::Incomplete;
                if (trailerEnd == position)
                    return State::Complete;
                position = trailerEnd + 2;
            }
        }
        if (data.size() < position + size + 2)
            return State::Incomplete;
        body += data.mid(position, size);
        position += size + 2;
    }
}

} // namespace

HttpRequestParser::Result HttpRequestParser::parse(const QByteArray &received) {
    Result result;
    qsizetype headerEnd = received.indexOf("\r\n\r\n");
    qsizetype bodyStart = headerEnd + 4;
    if (headerEnd < 0) {
        headerEnd = received.indexOf("\n\n");
        bodyStart = headerEnd + 2;
    }
    if (headerEnd < 0)
        return result;
    result.headersComplete = true;

    const QList<QByteArray> lines = received.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/") || requestLine[0].isEmpty() ||
        requestLine[1].isEmpty()) {
        result.state = State::Malformed;
        return result;
    }
    RecordedRequest &request = result.request;
    request.method = requestLine[0];
    request.target = requestLine[1];

    QByteArray pathAndQuery = request.target;
    if (pathAndQuery.startsWith("http://") || pathAndQuery.startsWith("https://")) {
        const qsizetype slash = pathAndQuery.indexOf('/', pathAndQuery.indexOf("//") + 2);
        pathAndQuery = slash < 0 ? QByteArray("/") : pathAndQuery.mid(slash);
    }
    const qsizetype question = pathAndQuery.indexOf('?');
    request.path = QString::fromLatin1(question < 0 ? pathAndQuery : pathAndQuery.left(question));
    request.query = question < 0 ? QString() : QString::fromLatin1(pathAndQuery.mid(question + 1));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            result.state = State::Malformed;
            return result;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        auto existing = request.headers.find(name);
        if (existing == request.headers.end())
            request.headers.insert(name, value);
        else
            existing.value() += ", " + value;
    }

    const bool chunked = request.headers.value("transfer-encoding").toLower().contains("chunked");
    const bool expectsContinue = request.headers.value("expect").toLower() == "100-continue";
    if (chunked) {
        result.state = readChunkedBody(received, bodyStart, request.body);
    } else if (request.headers.contains("content-length")) {
        bool ok = false;
        const qlonglong length = request.headers.value("content-length").toLongLong(&ok);
        if (!ok || length < 0) {
            result.state = State::Malformed;
            return result;
        }
        if (received.size() - bodyStart < length) {
            result.state = State::Incomplete;
        } else {
            request.body = received.mid(bodyStart, length);
            result.state = State::Complete;
        }
    } else {
        result.state = State::Complete;
    }
    result.expectsContinue = expectsContinue && result.state == State::Incomplete;
    if (result.state != State::Complete)
        request = RecordedRequest();
    return result;
}

} // namespace velmora::sim
