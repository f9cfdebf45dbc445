// Line icons the timeline draws on its canvas, on the same 24-unit grid as the views' icons.
export const TRAZOS_LIENZO = {
  mic: 'M9 5a3 3 0 016 0v6a3 3 0 01-6 0zM5 11a7 7 0 0014 0M12 18v3',
  candado: 'M6 11h12v9H6zM8 11V8a4 4 0 018 0v3',
  reloj: 'M12 21a9 9 0 100-18 9 9 0 000 18zM12 7v5l3 3',
  mano: 'M8 13V5a1.5 1.5 0 013 0v6M11 11V4a1.5 1.5 0 013 0v7M14 11V5a1.5 1.5 0 013 0v9a7 7 0 01-12 4l-2-4a1.5 1.5 0 012.5-1.5L8 15',
};

const caminos = new Map();

// Icon `n` at (x, y), `tam` pixels square, stroked in `color` with rounded caps and joins.
export function dibujarIcono(g, n, x, y, tam, color) {
  if (typeof Path2D === 'undefined' || !TRAZOS_LIENZO[n]) return;
  if (!caminos.has(n)) caminos.set(n, new Path2D(TRAZOS_LIENZO[n]));
  g.save();
  g.translate(x, y);
  g.scale(tam / 24, tam / 24);
  g.strokeStyle = color;
  g.lineWidth = 2;
  g.lineCap = 'round';
  g.lineJoin = 'round';
  g.stroke(caminos.get(n));
  g.restore();
}
