// Links the generated samples (QNC_SIGNALS_BIN, little-endian float32) into
// read-only data, 64-byte aligned, with the symbols declared in
// signal_table.h: the first sample and the block's size in bytes. Nothing is
// copied or computed when the library loads.
#include "quenra-core/signals/signal_table.h"

#ifndef QNC_SIGNALS_BIN
#error "QNC_SIGNALS_BIN must name the generated sample file"
#endif

static_assert(sizeof(float) == 4, "the sample file holds 32-bit floats");

asm(".pushsection .rodata.qnc_signal_samples, \"a\", @progbits\n"
    ".balign 64\n"
    ".globl qnc_signal_samples_begin\n"
    ".hidden qnc_signal_samples_begin\n"
    ".type qnc_signal_samples_begin, @object\n"
    "qnc_signal_samples_begin:\n"
    ".incbin \"" QNC_SIGNALS_BIN "\"\n"
    ".Lqnc_signal_samples_end:\n"
    ".size qnc_signal_samples_begin, .Lqnc_signal_samples_end - qnc_signal_samples_begin\n"
    ".balign 8\n"
    ".globl qnc_signal_samples_bytes\n"
    ".hidden qnc_signal_samples_bytes\n"
    ".type qnc_signal_samples_bytes, @object\n"
    ".size qnc_signal_samples_bytes, 8\n"
    "qnc_signal_samples_bytes:\n"
    ".quad .Lqnc_signal_samples_end - qnc_signal_samples_begin\n"
    ".popsection\n");
