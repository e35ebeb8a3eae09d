// Opens a card drive for the main dialog (what the disk dialog does when a
// card is chosen): its settings record, the password gate, the zone offset,
// the controller's source and the record list, one item per block.
#pragma once

class CMainDlg;

// False when the card's gate refuses or the controller cannot open it.
bool OpenCardSource(CMainDlg& dlg, int drive);
