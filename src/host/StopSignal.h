#pragma once

// Turns the first SIGINT or SIGTERM (Ctrl-C or Ctrl-Break at a Windows console) into a stop request the run loop polls;
// a second one ends the program at once (nothing more is saved), for a user who does not want to wait.
class StopSignal {
public:
    static void Install();
    static bool Requested();
    // Lets the program report a stop that came another way (the monitor) alike.
    static void Request();
};
