// Feeds the web server's side of the chat-server lookup: any bytes as the reply body go
// through its decoding and become the WebSocket URL exactly as the client builds it, and the
// URL is taken apart as the WebSocket layer does before it connects.
#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "QHttpCall.h"

namespace {

[[noreturn]] void fail(const char *what, const QByteArray &body)
{
    std::fprintf(stderr, "fuzz_lookupbody: %s: %s\n", what, body.left(2000).toHex().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    const QString address = decodeLookupBody(body);

    // The address ends at the first NUL byte, loses one leading byte-order mark and the white
    // space around it; any other byte sequence decodes exactly as UTF-8 does.
    if (address.contains(QChar(0)))
        fail("a NUL byte reached the address", body);
    if (!address.isEmpty() && (address.front().isSpace() || address.back().isSpace()))
        fail("white space around the address", body);
    const int nul = body.indexOf('\0');
    QByteArray text = nul < 0 ? body : body.left(nul);
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const QString decoded = QString::fromUtf8(text);
    if (address != decoded.trimmed())
        fail("the address is not the body's UTF-8 text", body);

    const QUrl url(QStringLiteral("ws://") + address, QUrl::TolerantMode);
    if (url.isValid()) {
        // What the WebSocket handshake reads from the URL: host, port and resource name.
        const int port = url.port(80);
        if (port < 0 || port > 65535)
            fail("a valid URL has a port out of range", body);
        const QString request = url.host(QUrl::FullyEncoded) + QLatin1Char(':')
            + QString::number(port) + url.path(QUrl::FullyEncoded)
            + (url.hasQuery() ? QLatin1Char('?') + url.query(QUrl::FullyEncoded) : QString());
        if (request.isEmpty())
            fail("the handshake has nothing to ask for", body);
    }
    return 0;
}
