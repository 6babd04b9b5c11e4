/* Memory layout of the TM4C123GH6PM: 256 KB flash at 0, 32 KB SRAM at 0x20000000.
 *
 * Flash: the vector table first (the core reads it at reset), then code, read-only data
 * and the initial values of .data.
 * SRAM, from the bottom:
 *   .stack   the 256-byte system stack of the reset path, the start-up code and main. It
 *            sits at the very bottom so that an overflow runs into unmapped memory and
 *            faults instead of silently overwriting data.
 *   .data    initialised data (copied from flash by the start-up code)
 *   .bss     zero-initialised data
 *   .vtable  the RAM copy of the vector table (128 words, 1024-byte aligned for VTOR)
 *   .noinit  data the start-up code leaves alone (the fault record, kept across a reset)
 * The start-up code clears everything from the end of .data to the end of .vtable (.bss,
 * the gap that aligns .vtable, .vtable) in one run: that is why .vtable follows .bss.
 */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
  SRAM  (rwx) : ORIGIN = 0x20000000, LENGTH = 32K
}

ENTRY(App_Reset_ISR)

/* 256 bytes for the images; test images (their own main on this stack) link with a larger one. */
__system_stack_size = DEFINED(__tezmo_test_stack_size) ? __tezmo_test_stack_size : 256;

SECTIONS
{
  .isr_vector ORIGIN(FLASH) :
  {
    KEEP(*(.isr_vector))
  } > FLASH

  .text :
  {
    *(.text SORT_BY_ALIGNMENT(.text.*) .gnu.linkonce.t.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    . = ALIGN(4);
  } > FLASH

  .rodata :
  {
    *(.rodata SORT_BY_ALIGNMENT(.rodata.*) .gnu.linkonce.r.*)
    . = ALIGN(4);
  } > FLASH

  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > FLASH
  .ARM.exidx :
  {
    __exidx_start = .;
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
    __exidx_end = .;
  } > FLASH

  /* Nothing runs constructors: static objects must be constant-initialised. */
  .init_array : { KEEP(*(.preinit_array)) KEEP(*(.init_array*)) KEEP(*(.ctors)) } > FLASH
  .fini_array : { KEEP(*(.fini_array*)) KEEP(*(.dtors)) } > FLASH
  ASSERT(SIZEOF(.init_array) == 0, "static constructors are not supported: make the object constant-initialised")

  .stack (NOLOAD) : ALIGN(8)
  {
    __system_stack_start = .;
    . += __system_stack_size;
    __system_stack_end = .;
  } > SRAM
  /* Vector word 0: the top of the system stack, rounded down to 8 bytes. */
  __system_stack_top = __system_stack_end & ~7;

  .data : ALIGN(4)
  {
    __data_start = .;
    *(.data .data.* .gnu.linkonce.d.*)
    . = ALIGN(4);
    __data_end = .;
  } > SRAM AT > FLASH
  __data_load = LOADADDR(.data);

  .bss (NOLOAD) : ALIGN(4)
  {
    __bss_start = .;
    *(.bss .bss.* .gnu.linkonce.b.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > SRAM
  ASSERT(__bss_start >= __data_end, ".bss must follow .data: the start-up code clears from the end of .data on")

  .vtable (NOLOAD) : ALIGN(1024)
  {
    __vtable_start = .;
    KEEP(*(.vtable))
    . = ALIGN(4);
    __vtable_end = .;
  } > SRAM
  ASSERT(__vtable_start % 1024 == 0, "the RAM vector table must be 1024-byte aligned")
  ASSERT(__vtable_start >= __bss_end, ".vtable must follow .bss: the start-up code clears both in one run")
  /* End of what the start-up code clears. */
  __zero_end = __vtable_end;
  ASSERT(__zero_end > __data_start, "the start-up code's copy-and-clear loop runs at least once: .data, .bss and .vtable must not all be empty")

  /* Not cleared by the start-up code: the fault record survives a reset. */
  .noinit (NOLOAD) : ALIGN(4)
  {
    *(.noinit .noinit.*)
    . = ALIGN(4);
  } > SRAM

  /* The whole 32 KB. */
  __sram_start = ORIGIN(SRAM);
  __sram_end = ORIGIN(SRAM) + LENGTH(SRAM);
  ASSERT(__sram_start == 0x20000000 && __sram_end == 0x20008000, "the fault store (fault_record.cpp) bounds a stacked frame by the SRAM at 0x20000000-0x20007FFF")

  /* The console enables the UART0 interrupt: an image that links it must route entry 21
   * to its handler (tezmo_firmware_image does when the console is among its libraries). */
  ASSERT(!DEFINED(UARTStdioConfig) || DEFINED(__tezmo_uart0_console), "the console is linked (UARTStdioConfig) but vector 21 (UART0) is not UARTStdioIntHandler: its interrupt would stop in App_Spurious_ISR. Name tezmo_console in the image's LIBS, or give it CONSOLE or UART0 UARTStdioIntHandler")

  /* The PendSV handler (port/os_cpu_a.S) reaches the switch globals from OSTCBCur's
   * address: the kernel defines them in this order (kernel/os_core.cpp). */
  ASSERT(DEFINED(OSTCBHighRdy) ? (OSTCBHighRdy == OSTCBCur + 4 && OSPrioCur == OSTCBCur + 8 && OSPrioHighRdy == OSTCBCur + 9 && OSCtxSwCtr == OSTCBCur + 20 && OSTCBPrioTbl == OSTCBCur + 52) : 1, "OSTCBHighRdy, OSPrioCur, OSPrioHighRdy, OSCtxSwCtr and OSTCBPrioTbl are not at 4, 8, 9, 20 and 52 past OSTCBCur, where the PendSV handler reads them")

  __flash_end = __data_load + SIZEOF(.data);
  ASSERT(__flash_end <= ORIGIN(FLASH) + LENGTH(FLASH), "flash overflow")

  /* Debug information is kept in the .elf. */
  .stab 0 : { *(.stab) }
  .stabstr 0 : { *(.stabstr) }
  .comment 0 : { *(.comment) }
  .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
  .debug 0 : { *(.debug) }
  .debug_aranges 0 : { *(.debug_aranges) }
  .debug_info 0 : { *(.debug_info .gnu.linkonce.wi.*) }
  .debug_abbrev 0 : { *(.debug_abbrev) }
  .debug_line 0 : { *(.debug_line .debug_line.* .debug_line_end) }
  .debug_frame 0 : { *(.debug_frame) }
  .debug_str 0 : { *(.debug_str) }
  .debug_loc 0 : { *(.debug_loc) }
  .debug_macinfo 0 : { *(.debug_macinfo) }
  .debug_macro 0 : { *(.debug_macro) }
  .debug_ranges 0 : { *(.debug_ranges) }
  .debug_rnglists 0 : { *(.debug_rnglists) }
  .debug_loclists 0 : { *(.debug_loclists) }
  .debug_line_str 0 : { *(.debug_line_str) }
  .debug_str_offsets 0 : { *(.debug_str_offsets) }
  .debug_addr 0 : { *(.debug_addr) }
}
