#ifndef _ofxParametricParam_h_
#define _ofxParametricParam_h_

/* Parametric parameters are not used by our plug-ins; only the names the
 * support layer looks up at load time are declared here. */

#include "ofxParam.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kOfxParametricParameterSuite "OfxParametricParameterSuite"
#define kOfxParamTypeParametric "OfxParamTypeParametric"
#define kOfxParamHostPropSupportsParametricAnimation "OfxParamHostPropSupportsParametricAnimation"

#ifdef __cplusplus
}
#endif

#endif
