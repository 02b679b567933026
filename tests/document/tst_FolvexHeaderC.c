/* The document library's interface compiles as C and its null cases hold from C. */
#include "folvex.h"

#include <stdio.h>

/* Calls the library from plain C with null handles and paths and counts the calls that don't
   report failure in their own way: zero, NULL, false or -1. Each comparison adds 0 or 1, so one
   run covers all checks before the exit status is set. */
int main(void)
{
    PageInfo info = {0, 0, 0};
    unsigned char pixel[4];
    int pos[2] = {0, 0};
    int failures = 0;
    failures += GetPageCounts(NULL) != 0;
    failures += OpenPdfFromBuffer(NULL, 10) != NULL;
    failures += GetPageInfo(NULL, 0, 72.0, &info) != false;
    failures += RenderPage(NULL, 0, 72.0, pixel, 4) != false;
    failures += InsertImageFromData(NULL, 0, pixel, 4, pos, NULL) != false;
    failures += InsertImageFromPixels(NULL, 0, pixel, 1, 1, 4, pos, NULL) != false;
    failures += FileSaveAs(NULL, "unused.pdf") != false;
    ClosePdf(NULL);
    {
        FolvexSignatureInfo signatures[1];
        FolvexPenEvidence evidence = {0, pixel, 4};
        failures += SealPdfFile(NULL, "unused.pdf", "unused.p12", "", NULL) != false;
        failures += SealPdfFileWithEvidence(NULL, "unused.pdf", "unused.p12", "", NULL, NULL, &evidence, 1, NULL) != false;
        failures += CheckSealKey(NULL, NULL) != false;
        /* Failure is -1 here, not 0, since 0 is the count for a readable document without
           signatures. */
        failures += VerifyPdfSignatures(NULL, signatures, 1) != -1;
    }
    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
