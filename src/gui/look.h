#pragma once

// How the windows look wherever they are shown.

#include <QFont>
#include <QIcon>

// The font the windows were laid out for: Arial's metrics at 8 points. Liberation Sans has them,
// so every fixed-size caption shows whole, as it did where the layout was drawn.
QFont interfaceFont();

// An icon of the resources drawn for one and for two device pixels per pixel, so that it stays
// crisp on a display scaled by 2, whatever the scale when the window was made.
QIcon crispIcon(const QString &name);
