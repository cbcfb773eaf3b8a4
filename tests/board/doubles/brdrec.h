/*
 * brdrec.h - call recorder shared by the plug-in doubles and the tests.
 *
 * Every entry point of a double reports its name and its arguments here
 * (integers as they are, pointers as addresses, an LBP_TIMERCFG record as
 * its four fields) and returns the result the test programmed for it.  The
 * doubles and the test executable link the same recorder library, so one
 * process has one log.  Thread-safe.
 */
#ifndef BRDREC_H
#define BRDREC_H

#ifdef __cplusplus
extern "C" {
#endif

#define BRDREC_MAX_ARGS 8

/* Records one call; returns the result programmed for `symbol` (see below). */
int brdrec_call(const char* symbol, int argc, const long long* argv);
/* Result of every later call of `symbol`; a null `symbol` sets the result of
 * every symbol without one of its own (0 at start). */
void brdrec_set_result(const char* symbol, int result);
/* Calls recorded for `symbol`. */
int brdrec_count(const char* symbol);
/* Calls recorded for all symbols together. */
int brdrec_total(void);
/* Copies the arguments of the last call of `symbol` (at most `max`) and
 * returns their number, or -1 when it was never called. */
int brdrec_last(const char* symbol, long long* argv, int max);

#ifdef __cplusplus
}
#endif

#endif /* BRDREC_H */
