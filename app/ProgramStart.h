// What the program sets up once its application object exists: the operator's window and,
// when asked for on the command line, the simulated devices with their display's window.
#pragma once

#include "app/CommandLine.h"

#include <memory>

class MainWindow;
class QObject;
class SignerPenInput;
class SimulatedDisplayWindow;

class ProgramStart {
public:
    // The ending of the operator's window title while the devices are simulated.
    static constexpr const char* kSimulatedTitleSuffix = QT_TRANSLATE_NOOP("ProgramStart", " [模拟设备]");

    // Builds the windows. With simulated devices these are switched on first, so the operator's
    // window finds the simulated pen display the way it finds a real one. Simulated devices can
    // be switched on once per process.
    explicit ProgramStart(const CommandLine& commandLine);
    ~ProgramStart();

    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    // Shows the windows; the file from the command line is opened once the event loop runs.
    void start();

    MainWindow& window() const { return *m_window; }
    // The simulated display's window; null without simulated devices.
    SimulatedDisplayWindow* simulatedDisplay() const { return m_display.get(); }
    SignerPenInput& penInput() const { return *m_penInput; }

private:
    void followDisplayArea();

    CommandLine m_commandLine;
    std::unique_ptr<SimulatedDisplayWindow> m_display;  // outlives the operator's window
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<SignerPenInput> m_penInput;
    std::unique_ptr<QObject> m_titleSuffix;
};
