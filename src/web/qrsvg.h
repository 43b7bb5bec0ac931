#pragma once

#include <QString>

// The text as a QR code, drawn as an inline SVG element (no image to fetch, nothing for the
// page's policy to refuse); `label` says what it is to a screen reader. Throws Failure.
QString qrSvg(const QString &text, const QString &label);
