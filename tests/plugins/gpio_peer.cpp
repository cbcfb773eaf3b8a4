// gpio_peer.cpp - a second program on the simulated board that ZTKSIM_STATE
// names: it opens the GPIO plug-in afresh and finds the outputs only
// through the shared record, as another application on the board does.
//
//   plugins_gpio_peer read          prints the output register
//   plugins_gpio_peer pin P L       drives output pin P to level L
//   plugins_gpio_peer toggle P N    writes a line on standard output once
//                                   ready, waits for a byte on standard
//                                   input, then toggles pin P N times,
//                                   checking every write
// Exit status 0 when every call succeeded and every check held, 1 when not,
// 2 for a bad command line or a plug-in that does not open.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "gpio_entries.hpp"

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        const plugintest::Gpio gpio;
        if (command == "read" && argc == 2) {
            unsigned value = 0;
            if (gpio.gpoRead(0, &value) != 0) return 1;
            std::printf("%u\n", value);
            return 0;
        }
        if (command == "pin" && argc == 4)
            return gpio.pinWrite(0, static_cast<unsigned char>(std::atoi(argv[2])),
                                 static_cast<unsigned char>(std::atoi(argv[3]))) == 0
                       ? 0
                       : 1;
        if (command == "toggle" && argc == 4) {
            const ztksim::Board board(ztksim::Board::defaultPath());
            std::puts("ready");
            std::fflush(stdout);
            char go;
            if (read(0, &go, 1) != 1) return 1;
            return gpio.toggleOwnPin(board, static_cast<unsigned char>(std::atoi(argv[2])),
                                     std::atoi(argv[3])) == 0
                       ? 0
                       : 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plugins_gpio_peer: %s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "usage: plugins_gpio_peer read | pin P L | toggle P N\n");
    return 2;
}
