/*
 * Names the host time-line suite and its version-1 function table: read the current time, jump to
 * a time, and read the time bounds.
 */
#ifndef _ofxTimeLine_h_
#define _ofxTimeLine_h_

/* The host's time line. Include ofxCore.h first. */

#define kOfxTimeLineSuite "OfxTimeLineSuite"

typedef struct OfxTimeLineSuiteV1 {
  OfxStatus (*getTime)(void *instance, double *time);
  OfxStatus (*gotoTime)(void *instance, double time);
  OfxStatus (*getTimeBounds)(void *instance, double *firstTime, double *lastTime);
} OfxTimeLineSuiteV1;

#endif
