// The one door through which generated HTML reaches the page: Markdown output, math and diagram
// SVG all pass here. No script, no event handler attribute, no javascript: URL gets through.
import DOMPurify, { type Config, type DOMPurify as Purifier } from 'dompurify';

// Web, mail and the page's own schemes; relative URLs; nothing that names another scheme.
const SAFE_URL = /^(?:(?:https?|mailto|tel|asset|tavro-artifact):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

const HTML_CONFIG: Config = {
  USE_PROFILES: { html: true, mathMl: true },
  ADD_ATTR: ['target'],
  FORBID_TAGS: ['style', 'form', 'textarea', 'select', 'iframe', 'object', 'embed', 'link', 'meta', 'base'],
  ALLOWED_URI_REGEXP: SAFE_URL,
  ALLOW_DATA_ATTR: true,
};

/** Diagram output: SVG with its labels (mermaid draws them in foreignObject). */
const SVG_CONFIG: Config = {
  USE_PROFILES: { svg: true, svgFilters: true, html: true },
  ADD_TAGS: ['foreignObject'],
  ALLOWED_URI_REGEXP: SAFE_URL,
};

// One purifier per configuration, configured once: parsing the configuration on every call cost
// as much as sanitising a paragraph, and a streaming reply sanitises its tail on every frame.
function purifier(config: Config): () => Purifier {
  let instance: Purifier | null = null;
  return () => {
    if (instance) return instance;
    instance = typeof window === 'undefined' ? DOMPurify : DOMPurify(window);
    instance.setConfig(config);
    // Links that leave the page open in a new browsing context with no opener and no referrer.
    instance.addHook('afterSanitizeAttributes', (node) => {
      if (node.tagName === 'A' && node.getAttribute('target') === '_blank') {
        node.setAttribute('rel', 'noopener noreferrer');
      }
    });
    return instance;
  };
}

const htmlPurifier = purifier(HTML_CONFIG);
const svgPurifier = purifier(SVG_CONFIG);

export function sanitizeHtml(html: string): string {
  return htmlPurifier().sanitize(html);
}

export function sanitizeSvg(svg: string): string {
  return svgPurifier().sanitize(svg);
}
