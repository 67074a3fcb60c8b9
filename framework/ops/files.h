// The host's file layer on the memory card. Paths are card paths: "A:/KX/SCRIPTS/x.c"
// or card relative "KX/SCRIPTS/x.c"; names match case-insensitively.
#pragma once
#include "../types.h"

// FIO_Open modes: the low two bits select the access; 0x1000 is the read mode
// the plug-ins pass.
#define FIO_O_RDONLY 0x0
#define FIO_O_WRONLY 0x1
#define FIO_O_RDWR 0x2
#define FIO_O_READ 0x1000

// Directory entry record filled by the search functions (160 bytes are passed).
#define FIO_ATTR_DIRECTORY 0x10u
#define FIO_DIRENT_SIZE 160
#define FIO_DIRENT_NAME_OFFSET 16
struct fio_dirent {
    uint32_t attr;      // 0: FIO_ATTR_DIRECTORY for a folder
    uint32_t size;      // 4: bytes
    uint32_t mtime;     // 8: seconds
    uint32_t reserved;  // 12
    char name[FIO_DIRENT_SIZE - FIO_DIRENT_NAME_OFFSET];  // 16: NUL-terminated
};

extern "C" {
// Card drive prefix of every absolute card path: "A:/".
extern const char* module_card_drive;

// 0 when the file exists (its size stored), -1 otherwise.
int FIO_GetFileSize(const char* path, uint32_t* size);
// 0 when the file exists and its modification time (seconds since 1970, UTC)
// was stored, -1 when it does not exist or the time cannot be read.
int FIO_GetFileTime(const char* path, uint32_t* seconds);
// Handle, 0 on failure. Writing opens never create; use FIO_CreateFileEx.
kx_word FIO_Open(const char* path, int mode);
// Creates or truncates the file for writing: handle, 0 on failure.
kx_word FIO_CreateFileEx(const char* path);
// Bytes moved, -1 on a bad handle or error.
int FIO_ReadFile(kx_word handle, void* buffer, int size);
int FIO_WriteFile(kx_word handle, const void* data, int bytes);
// 0, -1 on a bad handle.
int FIO_CloseFile(kx_word handle);
// 0 when removed/created, -1 otherwise.
int FIO_RemoveFile(const char* path);
// Renames the file from to the name to, replacing a file of that name in one
// step (a reader sees the old file or the new one, never part of either): 0,
// or -1 when from is not a file, or to names a folder or something else that is
// not a file.
int FIO_RenameFile(const char* from, const char* to);
int FIO_CreateDirectory(const char* path);

// Folder search. FIO_FindFirstEx fills the record with the first entry and returns
// a search handle; bit 0 of the result is set on failure (missing folder, no
// entries). FIO_FindNextEx returns 0 while it filled the record with a further
// entry, nonzero at the end. Entries come in name order; "." and ".." never.
kx_word FIO_FindFirstEx(const char* folder, struct fio_dirent* entry);
int FIO_FindNextEx(kx_word handle, struct fio_dirent* entry);
void FIO_CleanupAfterFindNext_maybe(kx_word handle);

// The file's size in bytes (zero or more), negative when it does not exist or
// cannot be queried.
int GetFileSize(const char* path);
// Reads at most size bytes from the start: the number read, negative on failure.
int read_file(const char* path, void* buffer, int size);
// NUL-terminated buffer of the whole file (free with free_dma_memory), its size
// stored when size is not null; null on failure.
char* read_entire_file(const char* path, int* size);
// Free space on the card in KB (1024 bytes; at most 2147483647), -1 when it
// cannot be told.
int get_card_free_kb(void);
// Card path of the current image folder, with a trailing slash ("A:/DCIM/100KXCAM/").
const char* get_dcim_dir(void);
}
