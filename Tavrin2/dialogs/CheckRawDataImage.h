// The card's front (partition table and signature) against the boot image.
#pragma once

#include <QString>

class QWidget;

// True when the card's front is sound or was rewritten; false when it was
// refused, could not be read or could not be written.
bool CheckRawDataImage(QWidget* parent, const QString& path, int drive, bool checkFirst);
