/*
 * Encodes a text with libqrencode and draws its dark modules as one SVG path over a white square.
 */
#include "qrsvg.h"

#include "common/failure.h"

#include <memory>
#include <qrencode.h>

namespace {

// The light border a reader needs around the code, in modules.
constexpr int kQuietZone = 4;
constexpr int kShownPixels = 240;

} // namespace

QString qrSvg(const QString &text, const QString &label)
{
    // Version 0 lets the library pick the smallest symbol that fits. It returns null on failure,
    // such as a text too long; the deleter frees the code on every way out.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
        &QRcode_free);
    if (!code)
        throw Failure(QStringLiteral("Não foi possível desenhar o código QR"));
    const int width = code->width;
    // Each row's dark modules, consecutive ones as one bar.
    QString path;
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width;) {
            // The lowest bit of a module's byte tells dark from light; the others must be masked
            // off.
            if (!(code->data[y * width + x] & 1)) {
                ++x;
                continue;
            }
            int run = 1;
            while (x + run < width && (code->data[y * width + x + run] & 1))
                ++run;
            // Seven dark modules from the top left corner give "M4 4h7v1h-7z".
            path +=
                QStringLiteral("M%1 %2h%3v1h-%3z").arg(x + kQuietZone).arg(y + kQuietZone).arg(run);
            x += run;
        }
    }
    // The quiet zone counts on both sides: width 21 gives 29.
    const int side = width + 2 * kQuietZone;
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"qr\" role=\"img\" "
                          "aria-label=\"%1\" width=\"%2\" height=\"%2\" viewBox=\"0 0 %3 %3\" "
                          "shape-rendering=\"crispEdges\"><rect width=\"%3\" height=\"%3\" "
                          "fill=\"#fff\"/><path fill=\"#000\" d=\"%4\"/></svg>")
        .arg(label.toHtmlEscaped(), QString::number(kShownPixels), QString::number(side), path);
}
