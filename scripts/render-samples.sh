#!/usr/bin/env bash
# Renders the sample picture through every effect plug-in built so far.
#
#   scripts/render-samples.sh [output-folder]      (default: ./samples-out)
#
# Installs the dependencies, configures the 64-bit line in build/x86-64 (the folder
# scripts/test.sh uses) and builds there only what the renders need (the effect
# plug-ins, ofxrender and qv_make_sample, no test), draws the sample picture (sample.png)
# and renders it with each plug-in bundle in build/x86-64/plugins into PNG files named
# EFFECT-LABEL.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$PWD/samples-out}"
build="$root/build/x86-64"
jobs="${QV_JOBS:-$(nproc)}"  # parallel compile jobs

# The sample renders of each effect, one line per render:
#   "BUNDLE|LABEL|NAME=VALUE;NAME=VALUE;..."
# BUNDLE is the plug-in's bundle name without .ofx.bundle, LABEL names the output file,
# then the parameters to set (separated by ';', so names and values may hold spaces).
# An item "clip:NAME" also gives the sample picture to the input clip NAME.
# A built plug-in without a line here is rendered once with its defaults.
samples=(
  "glow_fx|standard|glow mode=standard;radius=16;amount=1.5"
  "glow_fx|angular|glow mode=angular;radius=16;amount=1.5"
  "glow_fx|box|glow mode=box;radius=16;amount=1.5"
  "glow_fx|abberative|glow mode=abberative;radius=16;amount=1.5"
  "radial_blur_fx|normal|mode=normal;origin=0.35,0.6;strength=0.6;blend mode=screen"
  "radial_blur_fx|abberative|mode=abberative;origin=0.35,0.6;strength=0.6;blend mode=screen"
  "glassphere_fx|default|"
  "glassphere_fx|mirror|origin=0.45,0.55;radius x=60;radius y=60;refraction=-40;outside assume=mirror image;material color=0.8,0.9,1;material color fresnel=0.5"
  "mosaic_plane_fx|tilted|plane=55;z axis=20;resolution=12;antialis=3"
  "mosaic_plane_fx|offset-layer|clip:offset layer;resolution=10;offset scale=1;antialis=2"
  "zemba_torvo_fx|default|"
  "zemba_torvo_fx|tilted|plane=60;z axis=20;orientation=25;size=0.4;antialias=3;outside x assume=mirrored image;outside color=0.1,0.15,0.3,1"
  "volumetrics_fx|straight|mode=straight;origin=0.35,0.6"
  "volumetrics_fx|smooth|mode=smooth;origin=0.55,0.75;ray length=0.6;radius=0.8;low color=1,0.85,0.6"
  "box_blur_fx|normal|mode=normal;radius=12"
  "box_blur_fx|abberative|mode=abberative;radius=12"
  "box_blur_fx|offset-layer|mode=normal;radius=12;clip:offset layer"
  "highlight_fx|streaks|lightness start=150;radius=60;streak count=6;angle=15"
)

"$root/scripts/install-deps.sh"
mkdir -p "$build"
echo "=== configuring and building $build (plug-ins, ofxrender, qv_make_sample)"
cmake -S "$root" -B "$build" > "$build.configure.log" || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target qv_effect_plugins ofxrender qv_make_sample

mkdir -p "$out"
out="$(cd "$out" && pwd)"
sample="$out/sample.png"
"$build/host/ofxrender/qv_make_sample" "$sample"
echo "sample picture: $sample"

ofxrender="$build/host/ofxrender/ofxrender"
failed=0
rendered=0

render_one() {  # bundle, name, label, items
  local bundle="$1" name="$2" label="$3" items="$4"
  local args=(--plugin "$bundle" --input "$sample" --output "$out/$name-$label.png")
  local item
  if [ -n "$items" ]; then
    IFS=';' read -r -a list <<< "$items"
    for item in "${list[@]}"; do
      [ -n "$item" ] || continue
      if [[ "$item" == clip:* ]]; then
        args+=(--clip "${item#clip:}=$sample")
      else
        args+=(--param "$item")
      fi
    done
  fi
  if "$ofxrender" "${args[@]}"; then
    echo "  $out/$name-$label.png"
    rendered=$((rendered + 1))
  else
    echo "  FAILED: $name $label" >&2
    failed=$((failed + 1))
  fi
}

shopt -s nullglob
bundles=("$build"/plugins/*.ofx.bundle)
for bundle in "${bundles[@]}"; do
  name="$(basename "$bundle" .ofx.bundle)"
  [[ "$name" == qv_* ]] && continue
  echo "$name:"
  found=0
  for entry in "${samples[@]}"; do
    IFS='|' read -r fx label items <<< "$entry"
    [ "$fx" = "$name" ] || continue
    found=1
    render_one "$bundle" "$name" "$label" "$items"
  done
  if [ "$found" = 0 ]; then
    render_one "$bundle" "$name" default ""
  fi
done

if [ "$rendered" = 0 ] && [ "$failed" = 0 ]; then
  echo "no effect plug-in is built yet; only the sample picture was made"
else
  echo "$rendered sample render(s) in $out"
fi
[ "$failed" = 0 ]
