// What an artifact's source can do, and from that how it is laid out and rendered: in a sandboxed
// frame, or (inert markup only) drawn directly in the transcript.
import type { ArtifactDescriptor } from './fence';

export interface Capabilities {
  scripts: boolean;
  forms: boolean;
  nestedFrames: boolean;
  externalUrls: boolean;
  cssUrls: boolean;
  shadowRoots: boolean;
  isolation: boolean;
  viewportDependency: boolean;
}

const SCRIPT = /<script\b|\son[a-z]+\s*=|(?:javascript|vbscript)\s*:|data:text\/html/i;
const FORM = /<(?:form|input|textarea|select|button)\b/i;
const NESTED = /<(?:iframe|frame|frameset|object|embed|portal)\b/i;
const EXTERNAL = /(?:https?:)?\/\/[a-z0-9.-]+\.[a-z]{2,}/i;
const CSS_URL = /url\s*\(/i;
const SHADOW = /attachShadow|shadowrootmode|<template[^>]+shadowroot/i;
// Elements that change the document around them (or style the page they would be drawn in).
const ISOLATION = /<(?:base|meta|link|style|head|html|body|title)\b/i;
const VIEWPORT_UNITS = /\b\d+(?:\.\d+)?(?:vh|vw|vmin|vmax|dvh|svh|lvh)\b/i;

function pinnedToAllEdges(source: string): boolean {
  if (/inset\s*:\s*0(?:px)?\s*[;"'}]/i.test(source) && /position\s*:\s*(?:fixed|absolute)/i.test(source)) return true;
  for (const m of source.matchAll(/position\s*:\s*fixed[^}"']*/gi)) {
    const rule = m[0];
    if (['top', 'right', 'bottom', 'left'].every((edge) => new RegExp(`${edge}\\s*:\\s*0`, 'i').test(rule))) return true;
  }
  return false;
}

export function detectCapabilities(raw: string): Capabilities {
  // Namespace declarations name URLs without loading anything.
  const source = raw.replace(/\sxmlns(?::[\w-]+)?\s*=\s*(?:"[^"]*"|'[^']*')/gi, '');
  return {
    scripts: SCRIPT.test(source),
    forms: FORM.test(source),
    nestedFrames: NESTED.test(source),
    externalUrls: EXTERNAL.test(source),
    cssUrls: CSS_URL.test(source),
    shadowRoots: SHADOW.test(source),
    isolation: ISOLATION.test(source),
    viewportDependency: VIEWPORT_UNITS.test(source) || pinnedToAllEdges(source),
  };
}

export interface ArtifactIntent {
  layout: 'canvas' | 'viewport' | 'flow';
  renderer: 'sandbox' | 'static';
}

export function artifactIntent(descriptor: Pick<ArtifactDescriptor, 'surface' | 'documentKind' | 'source'>, streaming: boolean): ArtifactIntent {
  const caps = detectCapabilities(descriptor.source);
  const layout = descriptor.surface === 'canvas' ? 'canvas' : descriptor.documentKind === 'document' || caps.viewportDependency ? 'viewport' : 'flow';
  const active = caps.scripts || caps.forms || caps.nestedFrames || caps.externalUrls || caps.cssUrls || caps.shadowRoots || caps.isolation;
  return { layout, renderer: streaming || layout !== 'flow' || active ? 'sandbox' : 'static' };
}
