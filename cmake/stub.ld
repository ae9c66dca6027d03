/* The stub's image: two sections, so that the section padding (each
 * section is rounded up to 512 bytes in the file) costs as little as
 * possible.
 *   .edata  the export directory, then the code, then read-only data; ld
 *           points the export directory at the start of the section named
 *           .edata, and the section takes the code flag from its .text
 *           inputs (a section of its own for the 128-byte directory and the
 *           constants cost a 512-byte block)
 *   .rsrc   resources first (ld points the resource directory at the start
 *           of the section named .rsrc), then the import tables, which ld
 *           finds by the .idata$N symbols defined here, then the
 *           writable data (one writable input makes the whole section
 *           writable), and .bss last: ld writes its zeros into the file,
 *           and trim_pe.py cuts them off again (a fourth section for
 *           .bss would push the headers into a second 512-byte block).
 * No .reloc: the image is never rebased (--disable-dynamicbase). */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .edata __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.edata)
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*)) *(.rodata) *(.rodata.*)
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    *(.rsrc) *(SORT(.rsrc$*))
    . = ALIGN(4);
    ".idata$2" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = ABSOLUTE(. - __image_base__);
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    ".idata$6" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$6))
    /* Only the import libraries' tail objects (libNAMEt.o) hold a DLL's
       name in .idata$7; the 4-byte .idata$7 of each imported symbol only
       pulls in its library's head object and is not needed in the image
       (discarded below: 4 bytes an import). */
    KEEP (SORT(*:*t.o)(.idata$7))
    *(.data) *(.data2) *(SORT(.data$*))
    *(.bss) *(COMMON)
  }
  /DISCARD/ :
  {
    *(.idata$7)
    *(.reloc) *(.eh_frame*) *(.pdata*) *(.xdata*)
    *(.debug*) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*) *(.comment)
    *(.ctors) *(.dtors) *(.CRT*) *(.tls*)
  }
}
