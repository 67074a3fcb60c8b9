/* One compilation at a time (the runner allows one run): TinyCC's lock around
   its global state needs no semaphore on the camera. */
#ifndef KX_TCC_SEMAPHORE_H
#define KX_TCC_SEMAPHORE_H
typedef int sem_t;
static inline int sem_init(sem_t *s, int shared, unsigned value) { *s = (int)value; return 0; }
static inline int sem_wait(sem_t *s) { (void)s; return 0; }
static inline int sem_post(sem_t *s) { (void)s; return 0; }
#endif
