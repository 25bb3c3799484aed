#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "host/CheckCommand.h"
#include "host/CommandLine.h"
#include "host/DevicesCommand.h"
#include "host/RunCommand.h"

int main(int argc, char** argv)
{
    Command command;
    try {
        command = CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "zemra3d: " << e.what() << "\n\n" << CommandLine::usage();
        return 2;
    }
    // Caught here so that destructors still run: they remove the shared-memory objects.
    try {
        switch (command.kind) {
        case Command::Kind::Run:
            return RunCommand(command.run, std::cout, std::cerr).execute();
        case Command::Kind::Check:
            return CheckCommand(command.check, std::cout, std::cerr).execute();
        case Command::Kind::Devices:
            return DevicesCommand(std::cout, std::cerr).execute();
        case Command::Kind::Help:
            std::cout << CommandLine::usage();
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "zemra3d: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
