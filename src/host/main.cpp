#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cuZEMRA3DSolver/main/cuZEMRA3DSolver.h"
#include "host/CheckCommand.h"
#include "host/CommandLine.h"
#include "host/DevicesCommand.h"
#include "host/ExportCommand.h"
#include "host/RunCommand.h"
#include "host/StandardOutput.h"

int main(int argc, char** argv)
{
    Command command;
    try {
        command = CommandLine::Parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "zemra3d: " << e.what() << "\n\n" << CommandLine::Usage();
        return 2;
    }
    StandardOutput::IgnoreBrokenPipes();
    // Caught here so that destructors still run: they remove the shared-memory objects.
    int code = 0;
    try {
        switch (command.kind) {
        case Command::Kind::Run:
            code = RunCommand(command.run, std::cout, std::cerr).Execute();
            break;
        case Command::Kind::Check:
            code = CheckCommand(command.check, std::cout, std::cerr).Execute();
            break;
        case Command::Kind::Devices:
            code = DevicesCommand(command.devices, std::cout, std::cerr).Execute();
            break;
        case Command::Kind::Export:
            code = ExportCommand(command.exportFiles, std::cout, std::cerr).Execute();
            break;
        case Command::Kind::Help:
            std::cout << CommandLine::Help(command.topic);
            break;
        case Command::Kind::Version:
            std::cout << "zemra3d " ZEMRA3D_VERSION " (solver library " << cuZEMRA3DSolver_GetVersion() << ")\n";
            break;
        }
    } catch (const std::exception& e) {
        std::cerr << "zemra3d: " << e.what() << '\n';
        code = 1;
    }
    // What check, devices, help and --version print is their result; a run's results are its files.
    return StandardOutput::Finish(code, command.kind == Command::Kind::Run);
}
