// Feeds the web server's side of the chat-server lookup: any bytes as the reply body become
// the address the client puts after "ws://", and the URL is taken apart as the WebSocket layer
// does before it connects. The checks are what the client relies on, whatever the decoding
// does inside: an address it can use as it is, and the same address however the server
// wraps it.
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

    if (address.contains(QChar(0)))
        fail("a NUL byte reached the address", body);
    if (!address.isEmpty() && (address.front().isSpace() || address.back().isSpace()))
        fail("white space around the address", body);

    // A server that sends the address we read is read the same, unless the address begins with
    // U+FEFF (a mark that followed white space): read anew, that is a byte-order mark.
    const QByteArray mark("\xEF\xBB\xBF");
    if (!address.startsWith(QChar(0xFEFF)) && decodeLookupBody(address.toUtf8()) != address)
        fail("the address sent back does not read as itself", body);
    // Whatever follows a NUL byte is not part of the address.
    if (decodeLookupBody(body + '\0' + body) != address)
        fail("bytes after a NUL byte changed the address", body);
    // A byte-order mark or a line break before the body changes nothing, unless the body
    // begins with a mark of its own.
    if (!body.startsWith(mark)) {
        if (decodeLookupBody(mark + body) != address)
            fail("a byte-order mark changed the address", body);
        if (decodeLookupBody(" \t\r\n" + body) != address)
            fail("white space before the body changed the address", body);
    }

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
