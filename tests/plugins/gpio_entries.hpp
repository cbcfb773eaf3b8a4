// gpio_entries.hpp - the GPIO plug-in's entry points, opened by name as the
// board library opens them, and the round of pin writes that the tests run
// in this process and in a second program on the same board
// (gpio_peer.cpp).
#pragma once

#include "plugin.hpp"

namespace plugintest {

struct Gpio {
    using RegWrite = int (*)(unsigned char, unsigned int);
    using PinWrite = int (*)(unsigned char, unsigned char, unsigned char);
    using RegRead = int (*)(unsigned char, unsigned int*);
    using PinRead = int (*)(unsigned char, unsigned char, unsigned char*);

    Plugin plugin{"vxa2260gpio.so"};
    RegWrite gpoWrite = plugin.fn<RegWrite>("_brdZTK_GPIO_GpoWrite");
    PinWrite pinWrite = plugin.fn<PinWrite>("_brdZTK_GPIO_GpoPinWrite");
    RegRead gpoRead = plugin.fn<RegRead>("_brdZTK_GPIO_GpoRead");
    PinRead gpoPinRead = plugin.fn<PinRead>("_brdZTK_GPIO_GpoPinRead");
    RegRead gpiRead = plugin.fn<RegRead>("_brdZTK_GPIO_GpiRead");
    PinRead gpiPinRead = plugin.fn<PinRead>("_brdZTK_GPIO_GpiPinRead");

    // Toggles pin `pin` `rounds` times; after each write the pin must show
    // the level just written, on the board and in the record, whatever the
    // other pins' writers do meanwhile.  Returns the number of violations.
    int toggleOwnPin(const ztksim::Board& board, unsigned char pin, int rounds) const
    {
        int violations = 0;
        const unsigned bit = 1u << (pin - 1);
        for (int i = 0; i < rounds; ++i) {
            for (unsigned char level : {1, 0}) {
                if (pinWrite(0, pin, level) != 0) ++violations;
                unsigned char recorded = 0xFF;
                if (gpoPinRead(0, pin, &recorded) != 0 || recorded != level) ++violations;
                if (((board.gpo() & bit) != 0) != (level == 1)) ++violations;
            }
        }
        return violations;
    }
};

}  // namespace plugintest
