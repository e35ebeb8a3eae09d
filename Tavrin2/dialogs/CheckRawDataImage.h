// The card's front (partition table and signature) against the boot image.
#pragma once

#include <QString>

#include <optional>

class QWidget;

// True when the card's front is sound or was rewritten; false when it was
// refused, could not be read or could not be written.
bool CheckRawDataImage(QWidget* parent, const QString& path, int drive, bool checkFirst);

// Whether the drive's front is sound; nothing when it cannot be read.
std::optional<bool> ReadFrontSound(int drive);
