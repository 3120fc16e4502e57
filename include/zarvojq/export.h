/* The one export macro of libZarvoJQUpdater.so: everything else in the library is hidden. */
#ifndef ZARVOJQ_EXPORT_H
#define ZARVOJQ_EXPORT_H

#ifdef __cplusplus
#define ZARVOJQ_EXTERN_C extern "C"
#else
#define ZARVOJQ_EXTERN_C
#endif

#define ZARVOJQ_API ZARVOJQ_EXTERN_C __attribute__((visibility("default")))

#endif
