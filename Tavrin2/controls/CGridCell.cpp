/*
 * Copies through the virtual accessors, state bits included, so a source of another cell class
 * works too.
 */
#include "CGridCell.h"

void CGridCell::CopyFrom(const CGridCellBase& o)
{
    SetText(o.GetText());
    SetState(o.GetState());
    SetFormat(o.GetFormat());
    SetImage(o.GetImage());
    SetTextClr(o.GetTextClr());
    SetBackClr(o.GetBackClr());
    SetFont(o.GetFont());
    SetMargin(o.GetMargin());
    SetData(o.GetData());
}
