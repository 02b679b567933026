// The ink canvas's table of pen-pressable button rectangles.
#include "signer/SignViewer.h"

SignViewer::SignViewer(QWidget* parent) : QWidget(parent) {}

void SignViewer::addRange(int id, QRect globalRect)
{
    ranges.insert(id, Range{id, globalRect});
}

void SignViewer::removeRange(int id)
{
    if (id == 0)
        ranges.clear();
    else
        ranges.remove(id);
}
