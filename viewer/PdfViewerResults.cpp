// Signing results in the page viewer: storing images, composing stamps, painting them over
// the pages and writing the stamped copy.
#include "viewer/PdfViewer.h"

void PdfViewer::setResults(const QVector<SignResult>& list)
{
    m_results = list;
}

void PdfViewer::clearResults()
{
    m_results.clear();
}

bool PdfViewer::setSignImage(int, const QImage&)
{
    return false;
}

bool PdfViewer::setFingerImage(int, const QImage&)
{
    return false;
}

bool PdfViewer::saveSigned(const QString&)
{
    return false;
}
