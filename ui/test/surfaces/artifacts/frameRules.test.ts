import { describe, expect, it } from 'vitest';
import { artifactIntent, detectCapabilities } from '../../../src/surfaces/artifacts/intent';
import { applyReportedHeight, bootstrapHeight, nextFrameMode, viewportFrameHeight, type FrameMode } from '../../../src/surfaces/artifacts/frameModel';
import { readArtifactSettings, scopeSurfaces } from '../../../src/surfaces/artifacts/settings';

describe('capabilities and intent', () => {
  it.each([
    ['<script>x()</script>', 'scripts'],
    ['<div onclick="x()">', 'scripts'],
    ['<a href="javascript:alert(1)">', 'scripts'],
    ['<form><input></form>', 'forms'],
    ['<iframe src="/x"></iframe>', 'nestedFrames'],
    ['<img src="https://a.example/x.png">', 'externalUrls'],
    ['<div style="background:url(x.png)">', 'cssUrls'],
    ['<template shadowrootmode="open">', 'shadowRoots'],
    ['<style>p{}</style>', 'isolation'],
    ['<div style="height:100vh">', 'viewportDependency'],
    ['<div style="position:fixed;top:0;right:0;bottom:0;left:0">', 'viewportDependency'],
  ])('%s has %s', (source, capability) => {
    expect(detectCapabilities(source)[capability as keyof ReturnType<typeof detectCapabilities>]).toBe(true);
  });

  it('namespace declarations are not external URLs', () => {
    expect(detectCapabilities('<svg xmlns="http://www.w3.org/2000/svg"><rect/></svg>').externalUrls).toBe(false);
  });

  it.each([
    [{ surface: 'canvas', documentKind: 'fragment', source: '<p>x</p>' }, false, { layout: 'canvas', renderer: 'sandbox' }],
    [{ surface: 'inline', documentKind: 'document', source: '<html></html>' }, false, { layout: 'viewport', renderer: 'sandbox' }],
    [{ surface: 'inline', documentKind: 'fragment', source: '<div style="height:50vh">x</div>' }, false, { layout: 'viewport', renderer: 'sandbox' }],
    [{ surface: 'inline', documentKind: 'fragment', source: '<div><b>inert</b></div>' }, false, { layout: 'flow', renderer: 'static' }],
    [{ surface: 'inline', documentKind: 'fragment', source: '<div><b>inert</b></div>' }, true, { layout: 'flow', renderer: 'sandbox' }],
    [{ surface: 'inline', documentKind: 'fragment', source: '<div><script>1</script></div>' }, false, { layout: 'flow', renderer: 'sandbox' }],
  ] as const)('intent of %o (streaming %s)', (descriptor, streaming, want) => {
    expect(artifactIntent(descriptor, streaming)).toEqual(want);
  });
});

describe('frame modes and heights', () => {
  const modes: FrameMode[] = ['inline-flow', 'inline-viewport', 'inline-overflow', 'canvas'];
  it('only inline-flow may move, and only to viewport or overflow', () => {
    const moves = modes.flatMap((from) => modes.filter((to) => to !== from && nextFrameMode(from, to) === to).map((to) => `${from}→${to}`));
    expect(moves).toEqual(['inline-flow→inline-viewport', 'inline-flow→inline-overflow']);
  });

  it.each([
    [10, { height: 40, mode: 'inline-flow', overflow: false }],
    [300.2, { height: 301, mode: 'inline-flow', overflow: false }],
    [16384, { height: 16384, mode: 'inline-flow', overflow: false }],
    [20000, { height: 576, mode: 'inline-overflow', overflow: true }],
  ])('a report of %s px', (reported, want) => {
    expect(applyReportedHeight('inline-flow', reported, 800)).toEqual(want);
  });

  it('viewport frames are 72 % of the available height within [360, 760]', () => {
    expect([300, 800, 2000].map(viewportFrameHeight)).toEqual([360, 576, 760]);
  });

  it('SVGs estimate their first height from the view box at up to 780 px wide', () => {
    expect(bootstrapHeight('svg', '<svg viewBox="0 0 200 100">', 1200)).toBe(100);
    expect(bootstrapHeight('svg', '<svg viewBox="0 0 1000 500">', 1200)).toBe(390);
    expect(bootstrapHeight('html', '<div>', 1200)).toBe(80);
  });
});

describe('artifact settings', () => {
  it('defaults every missing or malformed field, and a scope with neither surface is off', () => {
    const s = readArtifactSettings({ enabled: true, maxBytes: -1, scopes: { project: { canvas: false } } });
    expect(s.maxBytes).toBe(102400);
    expect(s.blockExternalScripts && s.blockExternalResources).toBe(true);
    expect(scopeSurfaces(s, 'general')).toEqual({ inline: true, canvas: true, htmlUiMode: true });
    expect(scopeSurfaces(s, 'project')).toEqual({ inline: false, canvas: false, htmlUiMode: false });
    expect(scopeSurfaces(readArtifactSettings({ enabled: false }), 'general').htmlUiMode).toBe(false);
  });
});
