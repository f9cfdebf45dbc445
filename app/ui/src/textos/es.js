// Spanish tree of the catalogue. Both trees keep the same shape: same keys, and each function
// takes its arguments in the same order. The screens add their own sections' entries.
import MARCO from "./marco_es.js";
import MESA from "./mesa_es.js";
import * as CORTE from "./corte_es.js";

const es = {
  // Frame and job tracking.
  proyectos: "Proyectos",
  nuevo: "Nuevo proyecto",
  preferencias: "Preferencias",
  mostrarBarra: "Mostrar la barra lateral",
  ocultarBarra: "Ocultar la barra lateral",
  reintentar: "Reintentar",
  notifListo: (nombre) => `${nombre}: listo`,
  motorIncompatible: "Esta versión del motor no es compatible con la app. Descarga Quelmora de nuevo.",
  motorNoArranca: "El motor de análisis no arrancó. Tus proyectos y tu material están intactos.",
  descargarQuelmora: "Descargar Quelmora",
  avisanos: "Avísanos",
  preparando: "Preparando…",
  permisoDisco: "Si Quelmora no puede leer un disco, dale acceso en Ajustes del Sistema › Privacidad y seguridad.",
  copia: (nombre) => `${nombre} (copia)`,
  noSePudoDuplicar: "No se pudo duplicar el proyecto",
  cancelarTitulo: "¿Cancelar el trabajo?",
  cancelarMensaje: "Lo hecho hasta ahora queda guardado.",
  cancelarSi: "Cancelar el trabajo",
  cancelarNo: "Seguir",
  noSePudoCancelar: "No se pudo cancelar",
  eliminarProyecto: "Eliminar el proyecto",
  eliminarTitulo: (nombre) => `¿Eliminar «${nombre}»?`,
  eliminarMensaje: "Se borra la carpeta del proyecto. Tus videos no se tocan.",
  eliminarSi: "Eliminar",
  eliminarNo: "Conservar",
  noSePudoEliminar: "No se pudo eliminar el proyecto",
  duplicarProyecto: "Duplicar el proyecto",
  cancelarProyecto: "Cancelar proyecto",
  masAcciones: "Más acciones",
  enEspera: "En espera",
  pausar: "Pausar",
  retomar: "Retomar",
  pausado: "Pausado",
  cancelado: "Cancelado",
  calculando: "Calculando…",
  memoriaPausa: "En pausa hasta que se libere memoria",
  camaraGenerica: /^Cámara [A-Z]$/,
  tamanos: ["Chico", "Normal", "Grande"],
  potencias: ["Liviana", "Equilibrada", "Toda"],
  atajoGuardar: "Guardar (⌘S)",
  atajoClic: "⌘ clic para elegir varios",
  estaMac: "Esta Mac",

  fases: { analizar: "Análisis", armar: "Armado del corte" },
  sinDisco: {
    uno: (nombre) => `Falta el disco ${nombre}`,
    conectar: "Conéctalo para seguir.",
    faltan: (n) => (n === 1 ? "falta 1 clip" : `faltan ${n} clips`),
    varios: (lista) => `Faltan los discos ${lista}`,
    clips: (n) => (n === 1 ? "1 clip" : `${n} clips`),
    y: "y",
    red: (nombre) => `${nombre} (carpeta de red)`,
    movidos: (n) => (n === 1 ? "Un clip ya no está donde estaba." : `${n} clips ya no están donde estaban.`),
    ponerlos: "Vuelve a ponerlos donde estaban para seguir.",
  },
  motivos: { desenfocado: "desenfocado", oscuro: "oscuro" },
  mesa: {
    exportar: { ...CORTE.EXPORTAR, sinConector: "El conector de Premiere no está instalado. Ábrelo una vez en Premiere." },
    ...MESA,
  },
  orientacionDesc: {}, orientaciones: {}, precisiones: {}, idiomas: { es: "Español", en: "Inglés" },
  advertencias: {
    sin_permiso: "macOS no deja leer esta carpeta",
    sin_videos: "No hay videos en esta carpeta",
    archivo_ilegible: "No se pudo leer el primer video",
  },
  actualizacion: {
    hay: (v) => `Quelmora ${v} está lista`,
    masTarde: "Más tarde",
    actualizar: "Actualizar y reiniciar",
    instalando: "Instalando…",
    fallo: "No se pudo actualizar. Tu versión sigue funcionando.",
  },
  ajustar: {},
  // Cut-ready screen, export sheet, shot player, free space and trust report.
  ...CORTE.SECCIONES,
  ...CORTE.PLANOS,
  ...CORTE.AJUSTES,
  ...MARCO,
  // Help screen: its own entries beside the frame's.
  ayuda: { ...MARCO.ayuda, ...CORTE.AYUDA },
};

export default es;
