import { describe, expect, it } from 'vitest';
import { nearestThemeVariable, repairArtifactSource } from '../../../src/surfaces/artifacts/sourceRepair';

const SURFACE = 'var(--tavro-artifact-surface)';

describe('artifact source repair', () => {
  it.each([
    ['a white card in a style sheet', '<style>.card{background:#fff;color:#111}</style>', `<style>.card{background:${SURFACE};color:#111}</style>`],
    ['a light inline background colour', '<div style="background-color: rgb(248, 250, 252)">x</div>', `<div style="background-color: ${SURFACE}">x</div>`],
    ['a named light colour with more of the shorthand', '<style>main{background: whitesmoke no-repeat}</style>', `<style>main{background: ${SURFACE}}</style>`],
    ['a light gradient', '<style>.hero{background:linear-gradient(180deg,#ffffff,#f1f5f9)}</style>', `<style>.hero{background:${SURFACE}}</style>`],
    ['a local light surface variable', '<style>:root{--card-bg:#fafafa}</style>', `<style>:root{--card-bg:${SURFACE}}</style>`],
    ['a light utility class', '<div class="p-4 bg-white rounded">x</div>', '<div class="p-4 tavro-artifact-surface rounded">x</div>'],
  ])('replaces %s with the theme surface', (_name, source, repaired) => {
    expect(repairArtifactSource(source)).toBe(repaired);
  });

  it.each([
    ['a dark background', '<style>.card{background:#1f2937}</style>'],
    ['a gradient that is partly dark', '<style>.b{background:linear-gradient(#fff,#000)}</style>'],
    ['a faint wash', '<style>.b{background:rgba(255,255,255,0.1)}</style>'],
    ['a white text colour', '<style>.b{color:#fff}</style>'],
    ['a "bg-white" outside a class attribute', '<p>use bg-white here</p>'],
  ])('leaves %s alone', (_name, source) => {
    expect(repairArtifactSource(source)).toBe(source);
  });

  it.each([
    ['text', 'text'],
    ['background', 'bg'],
    ['foreground', 'text'],
    ['primary', 'accent'],
    ['surface-2', 'surface'],
    ['boder', 'border'],
  ])('maps --tavro-artifact-%s to --tavro-artifact-%s', (name, mapped) => {
    expect(nearestThemeVariable(name)).toBe(mapped);
    expect(repairArtifactSource(`<style>p{color:var(--tavro-artifact-${name})}</style>`)).toBe(`<style>p{color:var(--tavro-artifact-${mapped})}</style>`);
  });
});
