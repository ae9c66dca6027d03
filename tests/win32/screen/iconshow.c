/* iconshow.c - draws a package's icon as Windows shows it: icon group 108
 * loaded from the package file at the size asked for (LoadImageW, which
 * picks the image of that size, PNG or bitmap) and drawn with DrawIconEx
 * over a magenta 32-bit DIB.  Prints "pixels=" and the rows, top first, as
 * hexadecimal RGB, or "error=" and the failing call.
 *
 *   iconshow PACKAGE SIZE
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int wmain(int argc, wchar_t **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: iconshow PACKAGE SIZE\n");
    return 2;
  }
  int size = _wtoi(argv[2]);
  HMODULE module = LoadLibraryExW(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    printf("error=LoadLibraryExW %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  HICON icon = (HICON)LoadImageW(module, MAKEINTRESOURCEW(108), IMAGE_ICON, size, size, 0);
  if (!icon) {
    printf("error=LoadImageW %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  BITMAPINFO info;
  ZeroMemory(&info, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;  /* top-down */
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void *bits = NULL;
  HDC dc = CreateCompatibleDC(NULL);
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  HGDIOBJ old = SelectObject(dc, dib);
  DWORD *p = (DWORD *)bits;
  for (int i = 0; i < size * size; ++i) p[i] = 0x00FF00FF;
  if (!DrawIconEx(dc, 0, 0, icon, size, size, 0, NULL, DI_NORMAL)) {
    printf("error=DrawIconEx %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  GdiFlush();
  printf("pixels=");
  for (int i = 0; i < size * size; ++i) printf("%06lx", (unsigned long)(p[i] & 0xFFFFFF));
  printf("\n");
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
  DestroyIcon(icon);
  return 0;
}
