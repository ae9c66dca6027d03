/* The stub's image: three sections, so that the section padding (each
 * section with file data is rounded up to 512 bytes in the file) costs as
 * little as possible and the resources come last.
 *   .edata  the export directory, then the code, read-only data and the
 *           import tables; ld points the export directory at the start of
 *           the section named .edata and finds the import directory by the
 *           .idata$N symbols defined here.  The import inputs make ld mark
 *           the section writable; trim_pe.py clears that again (the loader
 *           unprotects the import address table itself while it fills it,
 *           as for any read-only .rdata that holds one).
 *   .bss    the zeroed data alone: no file data at all.
 *   .rsrc   the writable data (about 100 bytes, a section of its own would
 *           take a 512-byte block), then the resources, alone up to the end
 *           of the image: a package builder rewrites them and moves
 *           nothing else.  ld points the resource directory at the start
 *           of the section named .rsrc; trim_pe.py moves it to the
 *           resource tree that follows the data.
 * Three section headers end at 496 bytes, inside the first 512-byte block;
 * a fourth would take a second one.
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
    . = ALIGN(4);
    ".idata$2" = ABSOLUTE(. - __image_base__);
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    /* No import lookup table (.idata$4, discarded below: 4 bytes an
       import and 4 a library).  Each descriptor's lookup-table field is
       then 0, and loaders read the hint/name entries from the address
       table, which holds the same entries until they fill it; ld still
       wants the symbol for the directory entry. */
    ".idata$4" = ABSOLUTE(. - __image_base__);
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
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss) *(COMMON)
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    *(.data) *(.data2) *(SORT(.data$*))
    . = ALIGN(16);
    *(.rsrc) *(SORT(.rsrc$*))
  }
  /DISCARD/ :
  {
    *(.idata$7)
    *(.idata$4)
    *(.reloc) *(.eh_frame*) *(.pdata*) *(.xdata*)
    *(.debug*) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*) *(.comment)
    *(.ctors) *(.dtors) *(.CRT*) *(.tls*)
  }
}
