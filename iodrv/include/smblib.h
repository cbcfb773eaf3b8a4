/*
 * smblib.h - interface of libztksmb, the board's SMBus/I2C driver-access
 * library.  Device addresses are in 8-bit form (7-bit address << 1); every
 * function returns 0 on success and a negative value on failure.
 * On a development machine the simulated board provides "libztksmb.so".
 */
#ifndef ZTK_SMBLIB_H
#define ZTK_SMBLIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Connects the bus segment of expansion slot dwSlot behind the multiplexer at
 * dwMuxAddr (0xE6); later transfers reach that slot until the next switch. */
int _ztksmb_switch_slot(int dwMuxAddr, int dwSlot);
/* SMBus read-word; pubWord[0] = first (low) byte sent, pubWord[1] = second. */
int _ztksmb_i2c_read_word(int dwAddr, int dwReg, unsigned char* pubWord);
int _ztksmb_i2c_write_byte(int dwAddr, int dwReg, int dwData);
/* SMBus read-byte into *pubData. */
int _ztksmb_i2c_read_byte(int dwAddr, int dwReg, unsigned char* pubData);

#ifdef __cplusplus
}
#endif

#endif /* ZTK_SMBLIB_H */
