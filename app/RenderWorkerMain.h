// The program's part of the page renderer: its render worker entry and the pool started with
// the program.
#pragma once

// When the program was started as a render worker (a hidden argument only the program itself
// passes), runs the worker and returns its exit status; otherwise -1.
int runRenderWorkerIfAsked(int argc, char** argv);
// Starts the render workers now, so that they are ready when the first document opens.
void startRenderWorkers();
