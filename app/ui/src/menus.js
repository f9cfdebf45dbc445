// The application menu as a description the shell turns into native menus (macOS layout, which
// Linux takes too; Windows its own), and where pop-up menus land: page points times the size.
const S = { separador: true };

// [{titulo, items: [{id, texto, atajo?, sistema?} | {separador}]}]; `sistema` names an item the
// shell carries out itself (about, hide, quit, editing, window).
export function app_menu(t, plat) {
  const m = t.menu;
  const ver = [
    { id: "ampliar", texto: m.ampliar, atajo: "CmdOrCtrl+=" },
    { id: "reducir", texto: m.reducir, atajo: "CmdOrCtrl+-" },
    { id: "tamano", texto: m.tamanoReal, atajo: "CmdOrCtrl+0" },
  ];
  const ayuda = [
    { id: "guia", texto: m.guia }, { id: "atajos", texto: m.atajos }, S,
    { id: "escribir", texto: m.escribir }, { id: "informar", texto: m.informar }, S,
  ];
  if (plat === "windows")
    return [
      { titulo: m.archivo, items: [
        { id: "nuevo", texto: m.nuevo, atajo: "Ctrl+N" }, { id: "abrir", texto: `${m.abrir}…`, atajo: "Ctrl+O" }, S,
        { id: "preferencias", texto: m.preferencias, atajo: "Ctrl+," }, S, { id: "salir", texto: m.salir, atajo: "Ctrl+Q" },
      ] },
      { titulo: m.visualizacion, items: ver.map(({ id, texto }) => ({ id, texto })) },
      { titulo: m.ayuda, items: [...ayuda, { id: "buscar", texto: m.buscar }, { id: "licencias", texto: m.licencias }] },
    ];
  return [
    { titulo: "Quelmora", items: [
      { id: "acerca", texto: m.acerca, sistema: "acerca" }, { id: "buscar", texto: m.buscar }, S,
      { id: "preferencias", texto: `${m.preferencias}…`, atajo: "CmdOrCtrl+," }, S,
      { id: "ocultar", texto: m.ocultar, sistema: "ocultar" }, { id: "ocultarOtros", texto: m.ocultarOtros, sistema: "ocultarOtros" },
      { id: "mostrarTodo", texto: m.mostrarTodo, sistema: "mostrarTodo" }, S, { id: "salir", texto: m.salir, sistema: "salir" },
    ] },
    { titulo: m.archivo, items: [
      { id: "nuevo", texto: m.nuevo, atajo: "CmdOrCtrl+N" }, { id: "abrir", texto: `${m.abrir}…`, atajo: "CmdOrCtrl+O" }, S,
      { id: "cerrarVentana", texto: m.cerrarVentana, sistema: "cerrar" },
    ] },
    { titulo: m.edicion, items: [
      { id: "deshacer", texto: m.deshacer, sistema: "deshacer" }, { id: "rehacer", texto: m.rehacer, sistema: "rehacer" }, S,
      { id: "cortar", texto: m.cortar, sistema: "cortar" }, { id: "copiar", texto: m.copiar, sistema: "copiar" },
      { id: "pegar", texto: m.pegar, sistema: "pegar" }, { id: "seleccionarTodo", texto: m.seleccionarTodo, sistema: "seleccionarTodo" },
    ] },
    { titulo: m.visualizacion, items: ver },
    { titulo: m.ventana, items: [
      { id: "minimizar", texto: m.minimizar, sistema: "minimizar" }, { id: "pantallaCompleta", texto: m.pantallaCompleta, sistema: "pantallaCompleta" },
    ] },
    { titulo: m.ayuda, ayuda: true, items: [...ayuda, { id: "licencias", texto: m.licencias }] },
  ];
}

// Page point -> window point at interface size `tamano`.
export const popup_point = (x, y, tamano = 1) => ({ x: Math.round(x * tamano), y: Math.round(y * tamano) });
// Under the clicked element: its left edge, 4 px below its bottom.
export const popup_below_point = (rect, tamano = 1) => popup_point(rect.left, rect.bottom + 4, tamano);
