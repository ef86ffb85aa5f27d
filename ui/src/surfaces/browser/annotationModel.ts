// The annotation drawing: strokes over the captured page, with undo and redo.

export type AnnotationTool = 'pen' | 'line' | 'arrow' | 'rect' | 'ellipse' | 'text';

export const ANNOTATION_TOOLS: readonly AnnotationTool[] = ['pen', 'line', 'arrow', 'rect', 'ellipse', 'text'];
export const ANNOTATION_COLOURS = ['#e11d48', '#f59e0b', '#22c55e', '#3b82f6', '#111827', '#f8fafc'] as const;
export const LINE_WIDTH = 3;
export const ARROW_HEAD = 12;
export const ARROW_ANGLE = 0.4;

export interface Point {
  x: number;
  y: number;
}

export interface Stroke {
  tool: AnnotationTool;
  colour: string;
  points: Point[];
  text?: string;
}

export interface Drawing {
  strokes: Stroke[];
  redo: Stroke[];
}

export const EMPTY_DRAWING: Drawing = { strokes: [], redo: [] };

/** A new stroke clears the redo list. */
export function addStroke(drawing: Drawing, stroke: Stroke): Drawing {
  return { strokes: [...drawing.strokes, stroke], redo: [] };
}

export function undo(drawing: Drawing): Drawing {
  const last = drawing.strokes[drawing.strokes.length - 1];
  return last ? { strokes: drawing.strokes.slice(0, -1), redo: [...drawing.redo, last] } : drawing;
}

export function redo(drawing: Drawing): Drawing {
  const next = drawing.redo[drawing.redo.length - 1];
  return next ? { strokes: [...drawing.strokes, next], redo: drawing.redo.slice(0, -1) } : drawing;
}

/** The two other corners of an arrow head at `to`, sides of ARROW_HEAD at ±ARROW_ANGLE. */
export function arrowHead(from: Point, to: Point): [Point, Point] {
  const angle = Math.atan2(to.y - from.y, to.x - from.x);
  const corner = (offset: number): Point => ({ x: to.x - ARROW_HEAD * Math.cos(angle + offset), y: to.y - ARROW_HEAD * Math.sin(angle + offset) });
  return [corner(ARROW_ANGLE), corner(-ARROW_ANGLE)];
}

export function drawStroke(context: CanvasRenderingContext2D, stroke: Stroke): void {
  const [first, ...rest] = stroke.points;
  if (!first) return;
  const last = rest[rest.length - 1] ?? first;
  context.strokeStyle = stroke.colour;
  context.fillStyle = stroke.colour;
  context.lineWidth = LINE_WIDTH;
  context.lineCap = 'round';
  context.lineJoin = 'round';
  context.beginPath();
  switch (stroke.tool) {
    case 'pen':
      context.moveTo(first.x, first.y);
      for (const point of rest) context.lineTo(point.x, point.y);
      context.stroke();
      break;
    case 'line':
    case 'arrow':
      context.moveTo(first.x, first.y);
      context.lineTo(last.x, last.y);
      context.stroke();
      if (stroke.tool === 'arrow') {
        const [a, b] = arrowHead(first, last);
        context.beginPath();
        context.moveTo(last.x, last.y);
        context.lineTo(a.x, a.y);
        context.lineTo(b.x, b.y);
        context.closePath();
        context.fill();
      }
      break;
    case 'rect':
      context.strokeRect(Math.min(first.x, last.x), Math.min(first.y, last.y), Math.abs(last.x - first.x), Math.abs(last.y - first.y));
      break;
    case 'ellipse':
      context.ellipse((first.x + last.x) / 2, (first.y + last.y) / 2, Math.abs(last.x - first.x) / 2, Math.abs(last.y - first.y) / 2, 0, 0, Math.PI * 2);
      context.stroke();
      break;
    case 'text':
      context.font = '16px sans-serif';
      context.fillText(stroke.text ?? '', first.x, first.y);
      break;
  }
}
