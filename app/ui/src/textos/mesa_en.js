// English texts of the table screen (the `mesa` section's own entries).
export default {
  pildora: {
    enPausa: "Paused · ",
    detenido: "Stopped · ",
    analizando: "Analyzing",
    armando: "Preparing your cut",
    pct: (p) => ` ${p}%`,
    quedanTrabajo: (t) => `, ~${t} left`,
    quedan: (t) => ` · ~${t} left`,
    preparando: "Getting ready to analyze",
    material: (c, m) => ` · ${c} clips · ${m} of footage`,
    confirmando: "Confirming…",
    anterior: "Cut from an earlier version",
    sello: "Cut ready",
    listo: "Done",
    listoEsperan: (n) => `Done. ${n} ${n === 1 ? "speech needs" : "speeches need"} your review`,
    previa: "Quick preview",
    fina: "Fine analysis",
    previaLista: "Preview ready",
    botones: { volver: "Analyze again", rearmar: "Update", pausa: "Pause", seguir: "Resume" },
    tipRearmar: "Update your cut|This cut was prepared by an earlier version and the controls don't change it yet. It's prepared again from what was already analyzed; if the last preparation didn't finish well, it's built in full and takes longer. You can pause it.",
  },
  exceso: {
    nombres: {
      nitidez: "sharpness", temblor: "shake", quemado: "blown highlights", aplastado: "crushed blacks",
      movimiento: "movement", luz_variable: "changing light", zoom: "zoom",
    },
    debajo: (n, p) => `${n} ${p}% below the minimum`,
    veces: (n, r) => `${n} ${r} times more than allowed`,
    mas: (n, p) => `${n} ${p}% more than allowed`,
  },
  pistaAtajo: (teclas) => `${teclas.join(" or ")} ${teclas.length === 1 ? "does" : "do"} the same`,
};
