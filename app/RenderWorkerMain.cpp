// The program's render worker entry: the page renderer runs the program again as its workers.
#include "app/RenderWorkerMain.h"

#include "viewer/RenderPool.h"
#include "viewer/RenderWorker.h"

int runRenderWorkerIfAsked(int argc, char** argv)
{
    // Where the viewer's start-up hook has answered the call already, this is never reached.
    if (!isRenderWorkerCall(argc, argv))
        return -1;
    return runRenderWorker(argc, argv);
}

void startRenderWorkers()
{
    RenderPool::instance();
}
