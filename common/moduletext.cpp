#include "moduletext.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace common {

namespace {
constexpr const char* kCodePage = "windows-1252";
} // namespace

QString fromModuleText(const QByteArray& bytes)
{
    QStringDecoder decoder(kCodePage);
    return decoder.isValid() ? decoder.decode(bytes) : QString::fromLatin1(bytes);
}

QString fromModuleText(std::string_view bytes)
{
    return fromModuleText(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string toModuleText(const QString& text)
{
    QStringEncoder encoder(kCodePage);
    if (!encoder.isValid())
        return text.toLatin1().toStdString(); // '?' for what Latin-1 lacks
    // The encoder puts a SUB control character where the code page has no character; the
    // module gets '?' instead, as Windows sends it.
    std::string bytes;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        const QStringView character = QStringView(text).mid(i, length);
        const QByteArray encoded = encoder.encode(character);
        const bool mapped = encoded.size() == 1 && fromModuleText(encoded) == character;
        bytes += mapped ? encoded.front() : '?';
        i += length;
    }
    return bytes;
}

} // namespace common
