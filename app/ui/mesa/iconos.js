// Line icons on a 24-unit grid: the views draw them as SVG, the timeline on its canvas.
export const TRAZOS = {
  check: "M5 12l5 5 9-10", cruz: "M6 6l12 12M18 6L6 18", play: "M7 5l12 7-12 7z", pausa: "M7 5h3v14H7zM14 5h3v14h-3z",
  altavoz: "M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 010 6", mudo: "M4 9h4l5-4v14l-5-4H4zM16 9l5 6M21 9l-5 6",
  onda: "M3 12h2M7 8v8M11 5v14M15 8v8M19 11v2", ondaNo: "M3 12h2M7 8v8M11 5v14M15 8v8M3 3l18 18",
  ojo: "M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM12 9a3 3 0 110 6 3 3 0 010-6", ojoNo: "M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM3 3l18 18",
  plegar: "M6 9l6 6 6-6", chincheta: "M9 3h6l-1 6 3 3H7l3-3zM12 12v9", mic: "M9 5a3 3 0 016 0v6a3 3 0 01-6 0zM5 11a7 7 0 0014 0M12 18v3",
  micNo: "M9 5a3 3 0 016 0v6a3 3 0 01-6 0zM5 11a7 7 0 0014 0M12 18v3M3 3l18 18", candado: "M6 11h12v9H6zM8 11V8a4 4 0 018 0v3",
  columnas: "M4 5h16v14H4zM10 5v14M15 5v14", maxi: "M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5", mini: "M9 4v5H4M15 4v5h5M9 20v-5H4M15 20v-5h5",
  skim: "M4 12h16M12 4v16", skimNo: "M4 12h16M3 3l18 18", ayuda: "M12 21a9 9 0 100-18 9 9 0 000 18zM9.5 9a2.5 2.5 0 115 0c0 2-2.5 2-2.5 4M12 17h.01",
  angulos: "M3 7h8v10H3zM13 7h8v10h-8z", angulosNo: "M3 7h8v10H3zM13 7h8v10h-8zM3 3l18 18", lupa: "M11 18a7 7 0 100-14 7 7 0 000 14zM16 16l5 5",
  copiar: "M8 8h12v12H8zM4 16V4h12", mano: "M8 13V5a1.5 1.5 0 013 0v6M11 11V4a1.5 1.5 0 013 0v7M14 11V5a1.5 1.5 0 013 0v9a7 7 0 01-12 4l-2-4a1.5 1.5 0 012.5-1.5L8 15",
  mas: "M5 12h.01M12 12h.01M19 12h.01",
  reloj: "M12 21a9 9 0 100-18 9 9 0 000 18zM12 7v5l3 3", alerta: "M12 3l10 18H2zM12 10v5M12 18h.01",
  camara: "M3 7h12v10H3zM15 10l6-3v10l-6-3z", drone: "M9 10h6v4H9zM4 6h5M15 6h5M6.5 6v4M17.5 6v4M4 18h5M15 18h5M6.5 14v4M17.5 14v4", carpeta: "M3 7a2 2 0 012-2h4l2 2h8a2 2 0 012 2v8a2 2 0 01-2 2H5a2 2 0 01-2-2z",
};

const caminos = new Map();

// Icon `n` at (x, y), `tam` pixels square, stroked in `color` with rounded caps and joins.
export function dibujarIcono(g, n, x, y, tam, color) {
  if (typeof Path2D === 'undefined' || !TRAZOS[n]) return;
  if (!caminos.has(n)) caminos.set(n, new Path2D(TRAZOS[n]));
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
