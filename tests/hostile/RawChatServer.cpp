/*
 * Accepts TCP clients on the loopback address, answers the WebSocket opening handshake by hand,
 * and then sends whatever bytes the caller supplies. One client is current at a time, and the
 * request buffer, receive buffer and handshake flag all belong to it. Incoming bytes first fill
 * the request until its blank line, then pile up raw; they are parsed into frames again on each
 * query. The signal handlers need a running event loop.
 */
#include "RawChatServer.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

namespace {

// Fixed by the WebSocket protocol: the server proves it read the client's key by hashing it
// with this text.
const QByteArray HandshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

} // namespace

RawChatServer::RawChatServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            // A new client replaces the previous one, as a chat server handles a reconnect.
            if (m_client)
                m_client->disconnect(this);
            m_client = socket;
            // The buffers are cleared here and not on disconnect, so the frames of a client that
            // has left can still be read until the next one connects.
            m_request.clear();
            m_received.clear();
            m_handshakeDone = false;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readClient(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                if (m_client == socket)
                    m_handshakeDone = false;
                socket->deleteLater();
            });
        }
    });
    // Port 0 lets the system pick a free port, which address() then reports.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qWarning("RawChatServer cannot listen on 127.0.0.1: %s", qPrintable(m_server->errorString()));
}

QString RawChatServer::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort());
}

int RawChatServer::connectionCount() const
{
    return m_connectionCount;
}

bool RawChatServer::hasClient() const
{
    // A disconnected socket lingers until its deferred deletion, so the pointer alone would not
    // show that the client has gone.
    return m_client && m_handshakeDone;
}

QByteArray RawChatServer::frameHeader(int opcode, quint64 length, bool fin)
{
    QByteArray header;
    header.append(char((fin ? 0x80 : 0x00) | (opcode & 0x0F)));
    // The length takes the shortest of three forms: 5 is the single byte 5, while 300 becomes 126
    // followed by 0x01 0x2C.
    if (length < 126) {
        header.append(char(length));
    } else if (length <= 0xFFFF) {
        header.append(char(126));
        char size[2];
        qToBigEndian(quint16(length), size);
        header.append(size, 2);
    } else {
        header.append(char(127));
        char size[8];
        qToBigEndian(length, size);
        header.append(size, 8);
    }
    return header;
}

QByteArray RawChatServer::frame(int opcode, const QByteArray &payload, bool fin, int reservedBits)
{
    QByteArray bytes = frameHeader(opcode, quint64(payload.size()), fin);
    // The reserved bits sit just below the fin bit: a final text frame starts with 0x81, and
    // reservedBits 4 makes that 0xC1.
    bytes[0] = char(bytes.at(0) | ((reservedBits & 0x7) << 4));
    return bytes + payload;
}

void RawChatServer::send(const QByteArray &bytes)
{
    if (m_client) {
        m_client->write(bytes);
        m_client->flush();
    }
}

void RawChatServer::readClient(QTcpSocket *socket)
{
    if (socket != m_client)
        return;
    if (m_handshakeDone) {
        m_received += socket->readAll();
        return;
    }
    m_request += socket->readAll();
    const int end = m_request.indexOf("\r\n\r\n");
    // The request may arrive in pieces; wait for the blank line that ends it.
    if (end < 0)
        return;
    const QRegularExpression keyHeader(QStringLiteral("^Sec-WebSocket-Key:\\s*(\\S+)\\s*$"),
                                       QRegularExpression::MultilineOption
                                           | QRegularExpression::CaseInsensitiveOption);
    const QString key = keyHeader.match(QString::fromLatin1(m_request.left(end))).captured(1);
    const QByteArray accept =
        QCryptographicHash::hash(key.toLatin1() + HandshakeGuid, QCryptographicHash::Sha1).toBase64();
    socket->write("HTTP/1.1 101 Switching Protocols\r\n"
                  "Upgrade: websocket\r\n"
                  "Connection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
    // Bytes after the blank line already belong to the first frames.
    m_received = m_request.mid(end + 4);
    m_handshakeDone = true;
    ++m_connectionCount;
}

QList<RawChatServer::Frame> RawChatServer::clientFrames() const
{
    QList<Frame> frames;
    int pos = 0;
    const auto byteAt = [this](int i) { return quint8(m_received.at(i)); };
    // Stops at the first incomplete frame, which a later call may find complete. Fragments stay
    // separate frames.
    while (pos + 2 <= m_received.size()) {
        Frame frame;
        frame.fin = byteAt(pos) & 0x80;
        frame.opcode = byteAt(pos) & 0x0F;
        const bool masked = byteAt(pos + 1) & 0x80;
        quint64 length = byteAt(pos + 1) & 0x7F;
        int at = pos + 2;
        const int extra = length == 126 ? 2 : length == 127 ? 8 : 0;
        if (at + extra > m_received.size())
            break;
        if (extra == 2)
            length = qFromBigEndian<quint16>(m_received.constData() + at);
        else if (extra == 8)
            length = qFromBigEndian<quint64>(m_received.constData() + at);
        at += extra;
        const int maskSize = masked ? 4 : 0;
        // Comparing the full 64-bit length first keeps the int casts from truncating a huge value.
        if (length > quint64(m_received.size()) || at + maskSize + int(length) > m_received.size())
            break;
        frame.payload = m_received.mid(at + maskSize, int(length));
        // The four key bytes repeat over the payload, so payload byte 5 is XORed with key byte 1.
        for (int i = 0; masked && i < frame.payload.size(); ++i)
            frame.payload[i] = char(frame.payload.at(i) ^ m_received.at(at + i % 4));
        frames.append(frame);
        pos = at + maskSize + int(length);
    }
    return frames;
}

int RawChatServer::clientCloseCode() const
{
    for (const Frame &frame : clientFrames()) {
        // The first close frame decides: payload 0x03 0xE8 gives 1000, and one too short for a
        // code gives 1005, the protocol's "no status received".
        if (frame.opcode == 0x8)
            return frame.payload.size() >= 2 ? qFromBigEndian<quint16>(frame.payload.constData()) : 1005;
    }
    return 0;
}
