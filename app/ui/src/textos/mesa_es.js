// Spanish texts of the table screen (the `mesa` section's own entries).
export default {
  pildora: {
    enPausa: "En pausa · ",
    detenido: "Detenido · ",
    analizando: "Analizando",
    armando: "Preparando tu corte",
    pct: (p) => ` ${p} %`,
    quedanTrabajo: (t) => `, quedan ~${t}`,
    quedan: (t) => ` · quedan ~${t}`,
    preparando: "Preparando el análisis",
    material: (c, m) => ` · ${c} clips · ${m} de material`,
    confirmando: "Confirmando…",
    anterior: "Corte de una versión anterior",
    sello: "Corte listo",
    listo: "Listo",
    listoEsperan: (n) => `Listo. ${n} ${n === 1 ? "discurso espera" : "discursos esperan"} tu OK`,
    previa: "Vista previa rápida",
    fina: "Análisis fino",
    previaLista: "Vista previa lista",
    botones: { volver: "Volver a analizar", rearmar: "Actualizar", pausa: "Pausa", seguir: "Seguir" },
    tipRearmar: "Actualizar tu corte|Este corte se preparó con una versión anterior y los controles todavía no lo cambian. Se vuelve a preparar con lo que ya se analizó; si la última preparación no terminó bien, se arma completo y tarda más. Puedes pausarlo.",
  },
  exceso: {
    nombres: {
      nitidez: "nitidez", temblor: "tiembla", quemado: "luz quemada", aplastado: "negros aplastados",
      movimiento: "se mueve", luz_variable: "la luz cambia", zoom: "zoom",
    },
    debajo: (n, p) => `${n} ${p} % debajo del mínimo`,
    veces: (n, r) => `${n} ${r} veces más de lo permitido`,
    mas: (n, p) => `${n} ${p} % más de lo permitido`,
  },
  pistaAtajo: (teclas) => `${teclas.join(" o ")} ${teclas.length === 1 ? "hace" : "hacen"} lo mismo`,
};
