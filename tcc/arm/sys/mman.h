/* The camera has no memory mapping: the linked image is made executable by the
   runner's cache cleaning, so TinyCC's page protection call does nothing. */
#ifndef KX_TCC_SYS_MMAN_H
#define KX_TCC_SYS_MMAN_H
#define PROT_READ 1
#define PROT_WRITE 2
#define PROT_EXEC 4
int mprotect(void *addr, unsigned long len, int prot);
#endif
