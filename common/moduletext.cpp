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
    const QByteArray bytes = encoder.isValid() ? encoder.encode(text) : text.toLatin1();
    return bytes.toStdString();
}

} // namespace common
