/*
 * Holds only string macros and three plain colour structs, so it includes nothing and needs no
 * extern "C" block.
 */
#ifndef _ofxOld_h_
#define _ofxOld_h_

/* Names retired from the current headers; kept for older plug-ins and hosts. */

#define kOfxImageComponentYUVA "OfxImageComponentYUVA"
#define kOfxImageEffectPropInAnalysis "OfxImageEffectPropInAnalysis"
/* The string is "OfxInteractPropViewport", without "Size". */
#define kOfxInteractPropViewportSize "OfxInteractPropViewport"
#define kOfxParamPropPluginMayWrite "OfxParamPropPluginMayWrite"

#define kOfxParamDoubleTypeNormalisedX "OfxParamDoubleTypeNormalisedX"
#define kOfxParamDoubleTypeNormalisedY "OfxParamDoubleTypeNormalisedY"
#define kOfxParamDoubleTypeNormalisedXAbsolute "OfxParamDoubleTypeNormalisedXAbsolute"
#define kOfxParamDoubleTypeNormalisedYAbsolute "OfxParamDoubleTypeNormalisedYAbsolute"
#define kOfxParamDoubleTypeNormalisedXY "OfxParamDoubleTypeNormalisedXY"
#define kOfxParamDoubleTypeNormalisedXYAbsolute "OfxParamDoubleTypeNormalisedXYAbsolute"

/* The byte, short and float variants share the same y, u, v, a field order. */
typedef struct OfxYUVAColourB {
  unsigned char y, u, v, a;
} OfxYUVAColourB;

typedef struct OfxYUVAColourS {
  unsigned short y, u, v, a;
} OfxYUVAColourS;

typedef struct OfxYUVAColourF {
  float y, u, v, a;
} OfxYUVAColourF;

#endif
