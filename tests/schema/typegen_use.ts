// Reads a few of the generated types, as a client does: compiled with each
// generator's output by typegen_check.js. A type that decays to `unknown`, `{}`
// or an index signature makes a line here fail.
import {
  GetPipelineStateResult,
  GetTexturePreviewResult,
  InitParams,
  InitResult,
  OpenCaptureResult,
  TryReplayProgressParams,
  GetMeshDataResult,
} from "./protocol";

export function libraryPath(p: InitParams): string {
  return p.renderdocPath;
}

export function libraryVersion(r: InitResult): string {
  return r.version;
}

export function previewSize(r: GetTexturePreviewResult): [number, number, string] {
  const format: string = r.texFormat;
  return [r.width, r.height, r.base64 + format];
}

export function driver(r: OpenCaptureResult): string {
  return r.path + " " + r.driver;
}

export function progress(p: TryReplayProgressParams): number {
  return p.progress;
}

export function blendConstant(r: GetPipelineStateResult): number {
  const factors: readonly number[] = r.blendState.blendFactor;
  return factors.reduce((a, b) => a + b, 0);
}

export function firstAttributeName(r: GetMeshDataResult): string | undefined {
  return r.attributes.map((a) => a.name)[0];
}

// @ts-expect-error renderdocPath is required
export const missingPath: InitParams = {};
